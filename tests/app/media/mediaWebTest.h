// The pipeline tests that reach the web database: our server on 127.0.0.1 with the
// movie database's configuration, the settings pointing at it with the metadata tests'
// key, and a wait until every look-up has ended and handed its answer over.
#pragma once

#include "MDB_Defaults.h"
#include "MDB_WebPool.h"
#include "TestWebServer.h"
#include "mediatest.h"
#include "webLookupTest.h"

#include <QCoreApplication>

class MediaWebTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        set("TMDb Base URL", web.url("/3").toString());
        set("TMDb API Key", webTestKey);
        web.json("/3/configuration", webTestConfigurationOf(web));
    }
    // Look-ups a test leaves running (their handles gone, so cancelled) end before the
    // server and the settings they were started with go, and before the process exits.
    void TearDown() override {
        settle();
        MediaTest::TearDown();
    }
    static void settle() {
        MDB_WebLookup::waitForIdle();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    TestWebServer web;
};
