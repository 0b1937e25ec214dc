// The names of the user defaults (MDB_Defaults), each spelled here once: every reader and
// writer of a setting in the application names it through this header. The texts are
// the keys of the user's defaults.plist, which the muxing tool shares, and of the
// shipped list "Defaults-Zorv.plist": a stored setting is found by its text, so a text
// never changes. Keys without a shipped value are marked; reading one the user has not
// set gives an invalid QVariant.
#pragma once

#include <QLatin1String>

namespace MDB_SettingsKeys {

// ---- Devices and language
inline constexpr QLatin1String PrimaryDevice{"Primary Device"};
inline constexpr QLatin1String SecondaryDevice{"Secondary Device"};
// Creates an SD rendition beside an HD output.
inline constexpr QLatin1String HDSD{"HD-SD"};
inline constexpr QLatin1String LanguageRegion{"Language Region"};
inline constexpr QLatin1String OnlyNative{"Only Native"};
inline constexpr QLatin1String DefaultNative{"Default Native"};
inline constexpr QLatin1String GenreNative{"Genre Native"};

// ---- Tracks and transcoding
inline constexpr QLatin1String NoSubtitles{"No Subtitles"};
inline constexpr QLatin1String TextSubtitles{"Text Subtitles"};
inline constexpr QLatin1String BurnForeign{"Burn Foreign"};
inline constexpr QLatin1String AppendAudio{"Append Audio"};
inline constexpr QLatin1String PassthruVideo{"Passthru Video"};
inline constexpr QLatin1String NativeFramerate{"Native Framerate"};
inline constexpr QLatin1String ChapterMarkers{"Chapter Markers"};
inline constexpr QLatin1String Decomb{"Decomb"};
inline constexpr QLatin1String Denoise{"Denoise"};
inline constexpr QLatin1String Detelecine{"Detelecine"};
inline constexpr QLatin1String Deblock{"Deblock"};

// ---- Tagging and the look-ups
inline constexpr QLatin1String SkipTagging{"Skip Tagging"};
inline constexpr QLatin1String BackdropArt{"Backdrop Art"};
inline constexpr QLatin1String AdultSearch{"Adult Search"};
// Which answer gives the content ID: 0 the movie database, 1 IMDb.
inline constexpr QLatin1String ContentIDSource{"ContentID Source"};
inline constexpr QLatin1String TMDbBaseURL{"TMDb Base URL"};
inline constexpr QLatin1String TMDbAPIKey{"TMDb API Key"};
inline constexpr QLatin1String TVDbBaseURL{"TVDb Base URL"};
inline constexpr QLatin1String TVDbAPIKey{"TVDb API Key"};
inline constexpr QLatin1String WebConnectTimeout{"Web Connect Timeout"};
inline constexpr QLatin1String WebRequestTimeout{"Web Request Timeout"};

// ---- Genres
inline constexpr QLatin1String GenreList{"Genre List"};
inline constexpr QLatin1String GenreMap{"Genre Map"};
// The shipped list and map that "Genre List" and "Genre Map" are reset to.
inline constexpr QLatin1String DefaultGenreList{"Default Genre List"};
inline constexpr QLatin1String DefaultGenreMap{"Default Genre Map"};

// ---- The tags included in tagging: the groups switched on, and each group's tags
inline constexpr QLatin1String MetadataList{"Metadata List"};
inline constexpr QLatin1String TVMetadataList{"TV Metadata List"};
inline constexpr QLatin1String MusicMetadataList{"Music Metadata List"};
inline constexpr QLatin1String ExtraMetadataList{"Extra Metadata List"};
inline constexpr QLatin1String MiscMetadataList{"Misc Metadata List"};
// The value an extra tag takes when it is switched on (no shipped value).
inline constexpr QLatin1String DefaultMetadataList{"Default Metadata List"};

// ---- Folders
// Folder bookmarks (FolderBookmark) of the output folder and of the iTunes folder (no
// shipped values).
inline constexpr QLatin1String DestinationPathBookmark{"Destination Path Bookmark"};
inline constexpr QLatin1String ITunesPathBookmark{"iTunes Path Bookmark"};
// Moves each finished output into the iTunes folder.
inline constexpr QLatin1String AddITunes{"Add iTunes"};
// The folder of intermediate files (no shipped value; made at the first start).
inline constexpr QLatin1String TempDirectory{"Temp Directory"};

// ---- The main window
// The size the user last gave the main window, {"Width", "Height"} (no shipped value).
inline constexpr QLatin1String MainWindowSize{"Main Window Size"};

// ---- Instructions and help
inline constexpr QLatin1String HideInstructions{"Hide Instructions"};
inline constexpr QLatin1String HideDVDInstructions{"Hide DVD Instructions"};
inline constexpr QLatin1String HideBlurayInstructions{"Hide Bluray Instructions"};
// The address of the transcoder's guide (no shipped value).
inline constexpr QLatin1String CLIGuideURL{"CLI Guide URL"};
// The download pages that the disc notices open (no shipped values: each has its own
// address when unset).
inline constexpr QLatin1String MakeMKVURL{"MakeMKV URL"};
inline constexpr QLatin1String LibdvdcssURL{"libdvdcss URL"};
// The Help menu's pages.
inline constexpr QLatin1String OnlineHelpURL{"Online Help URL"};
inline constexpr QLatin1String OnlineFAQURL{"Online FAQ URL"};
inline constexpr QLatin1String OnlineSupportURL{"Online Support URL"};
inline constexpr QLatin1String OnlineFeaturesURL{"Online Features URL"};

}  // namespace MDB_SettingsKeys
