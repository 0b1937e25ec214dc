#include "AboutPanel.h"

#include "UiResources.h"

#include <MDB_Resources.h>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

AboutPanel::AboutPanel(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutPanel"));
    setWindowTitle(tr("About %1").arg(MDB_Resources::bundleName()));

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(UiResources::applicationIcon().pixmap(96, 96));
    icon->setAlignment(Qt::AlignTop);
    auto* name = new QLabel(MDB_Resources::bundleName());
    name->setObjectName(QStringLiteral("name"));
    QFont big = name->font();
    // Scales with the user's font: 10 points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    auto* version = new QLabel(tr("Version %1").arg(MDB_Resources::bundleShortVersion()));
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* purpose =
        new QLabel(tr("Turns DVDs, Blu-ray folders and video files into tagged MPEG-4 files for "
                      "iTunes and Apple devices, and retags the MPEG-4 files you have."));
    purpose->setWordWrap(true);
    auto* heading = new QVBoxLayout;
    heading->addWidget(name);
    heading->addWidget(version);
    heading->addSpacing(6);
    heading->addWidget(purpose);
    // Takes the spare height below the texts, so they stay at the top, level with the icon.
    heading->addStretch(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(icon);
    top->addLayout(heading, 1);

    m_credits = new QTextBrowser;
    m_credits->setObjectName(QStringLiteral("credits"));
    // The browser would otherwise load a clicked link in place of the credits; now it just emits
    // anchorClicked, which is passed on as linkActivated.
    m_credits->setOpenLinks(false);
    m_credits->setHtml(UiResources::text(QStringLiteral("Credits-Zorv")));
    m_credits->setMinimumHeight(170);
    connect(m_credits, &QTextBrowser::anchorClicked, this, &AboutPanel::linkActivated);

    auto* copyright = new QLabel(MDB_Resources::bundleCopyright());
    copyright->setObjectName(QStringLiteral("copyright"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(copyright, 1);
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // The credits have the sole stretch factor here, so they take the height gained when the
    // dialog is enlarged.
    layout->addWidget(m_credits, 1);
    layout->addLayout(bottom);
    resize(500, 440);
}
