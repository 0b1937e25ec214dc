// What a scan of a source by the transcoder (HandBrakeCLI) reports, turned into the
// titles of a media item with their chapters, audio and subtitle tracks; the kind of
// source (1 file, 2 DVD, 3 Blu-ray) goes into the item's `sourceType`, and a combed main
// title switches on the item's decomb and detelecine filters. Nothing here keeps state.
//
// Two report forms are read, each from the whole collected output of a finished scan:
//  - the JSON title set ("JSON Title Set:" followed by one object) that the transcoder
//    prints on its standard output when it is started with "--json" (the form the
//    application asks for: the installed transcoder's text report lacks codec,
//    container, chapter names and subtitle languages);
//  - the text report of older transcoders on standard error ("+ title N:", "+ stream:",
//    "+ codec:", ..., "+ chapters:", "+ audio tracks:", "+ subtitle tracks:"). Lines end
//    at "\n" or "\r"; labels are matched without regard to letter case; lines that the
//    parser does not know are passed over.
//
// Failures: a report that says "No title found.", and one from which no title could be
// read (an empty or damaged title set, a text without "+ title"), leave the item with
// status 0 and the warning `noTitleWarning` of its source, and the answer is false. The
// exit status of the scan does not prove success (the transcoder exits 0 for an option
// it rejects).
// Reports are outside input: missing or malformed fields leave the field empty (or 0),
// never fail otherwise, and a title list is read in one pass over the text.
#pragma once

#include <QString>
#include <QStringList>

class MDI_Media;

namespace ScanReport {

// The warning of a source in which the scan found no title, naming its file (or folder).
QString noTitleWarning(const QString& source);

// The transcoder's arguments for a scan of `source` (without the transcoder's own
// path): "-i", the source, "-t", the title number, "--scan" when one title is asked
// for (0 asks for all titles), and "--json".
QStringList scanArguments(const QString& source, qint64 title);

// Reads a finished scan: the JSON title set when standard output holds one, otherwise
// the text report on standard error. True when at least one title was added.
bool decodeScan(const QString& standardOutput, const QString& standardError, MDI_Media& item);

// The JSON title set on the transcoder's standard output (other text around it, such as
// progress objects and library messages, is passed over).
bool decodeJsonScan(const QString& standardOutput, MDI_Media& item);

// The text report.
bool decodeScanString(const QString& report, MDI_Media& item);

}  // namespace ScanReport
