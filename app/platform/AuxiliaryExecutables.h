// The bundle's auxiliary executables: the programs shipped beside the application that
// it starts as child processes, "Kelvane_Zorv_Encoder" (the transcoder) and
// "Kelvane_Zorv_Muxer" (the muxing tool).
//
// They live in the folder named by the environment variable KELVANE_LIBEXEC_DIR when it
// is set and not empty, else in "../libexec" beside the folder of the running program
// (an installed prefix: <prefix>/bin/Kelvane and <prefix>/libexec/). A build folder
// has its own "libexec/" at its top, holding the encoder wrapper and a link to the
// muxing tool; tests and programs run from the build folder point KELVANE_LIBEXEC_DIR
// at it.
//
// "Kelvane_Zorv_Encoder" is a shell script that execs "HandBrakeCLI" (or the program
// that the environment variable HANDBRAKECLI names) with its own arguments, so the
// transcoder takes the script's process and the runner's signals (stop, suspend,
// resume) reach it directly.
//
// Their temporary folder: the children get the application's environment with TMPDIR
// naming the folder that `setTemporaryFolder` set, inside the run's private temporary
// folder, so that what they leave there (HandBrakeCLI's "hb.<pid>" folders after a
// stop) goes with it at quit. Without one, or once it is gone, they get the
// application's TMPDIR.
//
// Failures: `path` gives an empty string when the name is not a plain file name or no
// executable file of that name is in the folder; a runner started with an empty launch
// path finishes with -1.
//
// Threads: any.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace AuxiliaryExecutables {

inline constexpr const char* encoderName = "Kelvane_Zorv_Encoder";
inline constexpr const char* muxerName = "Kelvane_Zorv_Muxer";

// The folder of the auxiliary executables (it may not exist). Needs a QCoreApplication
// unless KELVANE_LIBEXEC_DIR is set; without either it is empty.
QString directory();

// The full path of the executable `name` in that folder, or empty when there is none.
QString path(const QString& name);

// The children's temporary folder (an existing folder, or empty for none).
void setTemporaryFolder(const QString& folder);
QString temporaryFolder();
// The environment a child starts with.
QProcessEnvironment environment();

}  // namespace AuxiliaryExecutables
