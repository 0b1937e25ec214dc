// Device presets and the transcoder arguments built from them.
//
// The presets live in two property lists: the shipped default store "Devices.plist"
// and the user's copy, $XDG_DATA_HOME/Kelvane/User-Devices.plist, which the application
// creates from the default store at start-up. A store holds "Sections" (the preset keys
// the device editor lists), "Devices" (the names in display order) and one dictionary
// per device with the option strings "video encoder", "video framerate", "picture",
// "destination", "misc", "audio encoder", "audio track", and "HD", "usage",
// "resolution", "width". Nothing is kept in memory: every read opens the file again and
// every change rewrites the whole user file through a temporary file and a rename.
//
// Failures: none is reported. A change made while the user file is missing is ignored.
// A user file that exists but is damaged is outside input: the presets come from the
// default store, a warning is logged, and changes are ignored until resetAll, which
// keeps the damaged file beside the new one as "User-Devices.plist.damaged". Entries of
// the wrong type read as missing. The argument builders never fail: a device without a
// preset gives empty option strings.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace MDB_Devices {

QString userFilePath();

// The active store: the user's when its file exists and can be read, else the default.
QVariantMap devices();
QVariantMap defaultDevices();
// The user's store; nothing when the file is missing or damaged.
std::optional<QVariantMap> userDevices();

QStringList sections();
QStringList deviceNames();
QStringList defaultDeviceNames();
std::optional<QVariantMap> device(const QString& name);
bool isHD(const QString& name);

void changeDeviceName(const QString& oldName, const QString& newName);
void addDevice(const QString& name, const QString& baseline);
void deleteDevice(const QString& name);
void resetDevice(const QString& name);
void resetAll();
// "Custom N" with N one above the largest number of a name ending in "Custom <number>".
QString GenerateCustomName();

// Writes the user store only when its file does not exist yet / only when it exists.
bool createUserFile(const QVariantMap& store);
bool writeToUserFile(const QVariantMap& store);

// The video options of a device for a source picture size "WxH": a "--vb" rate is
// scaled down with the picture area when the source is smaller than the device's
// largest picture (never below 150); `nativeRate` puts "--vfr" in place of the
// preset's frame-rate options.
QString videoCmdArgs(const QString& name, bool nativeRate, const QString& nativeSize);
// The tiny proxy video of an item whose source video is carried over unchanged: 80
// pixels wide with square pixels, the height following the picture.
QString videoPassThruCmdArgs(const QString& name);
// The audio options: the preset's "audio encoder" tokens, then its "audio track"
// template with each value filled for every track ("%" is the track number). One
// slot per track in `duplicates` says whether the template makes two or more copies.
QStringList audioCmdArgs(const QString& name, const QList<int>& tracks, QList<bool>* duplicates);
// burn: -1 nothing, 0 foreign-audio scan, else the track to burn in; native: the track
// flagged as default (0 or -1 for none).
QStringList subtitleCmdArgs(const QList<int>& tracks, qint64 burn, qint64 native);
// "--decomb" (with "--comb-detect" before it, so that only combed frames are
// deinterlaced), "--denoise", "--detelecine", "--deblock" as the user defaults say.
QStringList filterCmdArgs();
// Removes options the application sets itself (input, title, output, container) or
// that must not reach the transcoder (help, update, preset lists, scans), in every
// form the transcoder takes: short ("-o x", "-ox"), long ("--output x",
// "--output=x") and an unambiguous beginning of a long name ("--outp x"), each with
// its value where it takes one. Short options run together ("-2o x") are not seen.
QStringList& removeUnsupportedArgs(QStringList& tokens);

}  // namespace MDB_Devices
