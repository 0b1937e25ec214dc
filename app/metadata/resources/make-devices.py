#!/usr/bin/env python3
"""Writes Devices.plist: the shipped device presets.

Each preset holds the transcoder's option strings (HandBrake's command-line options,
single blanks between tokens; "%" in "audio track" stands for the track number), the HD
flag, the description and picture size the preferences show, and the widest source
picture the device takes unchanged. Only encoders every HandBrakeCLI build has are used:
x264 and x265 for video, av_aac for audio. "--vb" is the video bit rate for the largest
picture; smaller sources get a proportionally smaller one.
"""
import plistlib
import sys

SECTIONS = ["video encoder", "video framerate", "picture", "destination", "misc",
            "audio encoder", "audio track", "usage", "resolution"]

STEREO = "--audio % --aencoder av_aac --ab 160 --mixdown stereo"
# Two AAC renditions of every audio track: stereo for everything, 5.1 for home theatre.
SURROUND = "--audio %,% --aencoder av_aac,av_aac --ab 160,384 --mixdown stereo,5point1"


def x264(profile, level, rate):
    return f"--encoder x264 --encoder-preset fast --encoder-profile {profile} --encoder-level {level} --vb {rate}"


def x265(rate):
    return f"--encoder x265 --encoder-preset fast --encoder-profile main --vb {rate}"


def preset(video, rate, width, height, audio, hd, usage):
    return {
        "video encoder": video,
        "video framerate": f"--rate {rate} --pfr",
        "picture": f"--maxWidth {width} --maxHeight {height} --auto-anamorphic --modulus 2",
        "destination": "--format av_mp4 --optimize",
        "misc": "--align-av",
        "audio encoder": "--audio-fallback av_aac",
        "audio track": audio,
        "HD": hd,
        "usage": usage,
        "resolution": f"{width}x{height}",
        "width": width,
    }


DEVICES = [
    ("Universal", preset(x264("main", "3.1", 2500), 30, 1280, 720, STEREO, True,
                         "Plays on every phone, tablet, computer and TV box of the last ten years.")),
    ("Apple TV 4K", preset(x265(8000), 60, 3840, 2160, SURROUND, True,
                           "Apple TV 4K: HEVC up to 2160p, stereo and 5.1 AAC.")),
    ("Apple TV HD", preset(x264("high", "4.1", 5000), 30, 1920, 1080, SURROUND, True,
                           "Apple TV HD: H.264 up to 1080p, stereo and 5.1 AAC.")),
    ("iPhone", preset(x264("high", "4.0", 3500), 30, 1920, 1080, STEREO, True,
                      "iPhone and iPod touch: H.264 up to 1080p.")),
    ("iPad", preset(x264("high", "4.1", 4500), 30, 1920, 1080, STEREO, True,
                    "iPad, iPad Air, iPad mini and iPad Pro: H.264 up to 1080p.")),
    ("Android Phone", preset(x264("main", "4.0", 2500), 30, 1280, 720, STEREO, True,
                             "Android phones: H.264 Main up to 720p.")),
    ("Android Tablet", preset(x264("high", "4.0", 3500), 30, 1920, 1080, STEREO, True,
                              "Android tablets: H.264 up to 1080p.")),
    ("Chromecast", preset(x264("high", "4.1", 5000), 30, 1920, 1080, SURROUND, True,
                          "Chromecast and Google TV: H.264 up to 1080p.")),
    ("Fire TV", preset(x265(5000), 60, 3840, 2160, SURROUND, True,
                       "Fire TV Stick 4K and Fire TV Cube: HEVC up to 2160p.")),
    ("Roku", preset(x264("high", "4.1", 5000), 30, 1920, 1080, SURROUND, True,
                    "Roku players and TVs: H.264 up to 1080p.")),
    ("HD Rendition", preset(x264("high", "4.1", 6000), 30, 1920, 1080, SURROUND, True,
                            "The HD file of a pair: 1080p H.264 for the living room.")),
    # 854x480 at 30 fps is 48600 macroblocks a second: past level 3.0 (40500), within 3.1.
    ("SD Rendition", preset(x264("main", "3.1", 1500), 30, 854, 480, STEREO, False,
                            "The SD file of a pair: 480p H.264 for small screens and old devices.")),
]

store = {"Sections": SECTIONS, "Devices": [name for name, _ in DEVICES]}
for name, p in DEVICES:
    store[name] = p
out = sys.argv[1] if len(sys.argv) > 1 else "Devices.plist"
with open(out, "wb") as f:
    plistlib.dump(store, f, sort_keys=True)
