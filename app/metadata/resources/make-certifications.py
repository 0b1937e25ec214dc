#!/usr/bin/env python3
"""Writes Certifications.plist: the iTunes content-rating systems per country.

Each country lists its ratings from the most permissive to the most restrictive, film
systems first, then television; an unrated entry (rank 0) leads the systems that have one.
The rank orders the ratings of a system: 100 all ages, 200 parental guidance, 300 about
12, 350 about 15, 375 about 16, 400 adults (18), 500 and 600 the television systems'
upper steps (TV-14 and TV-MA), as the iTunes store ranks them.

The age is the youngest viewer a rating stands for (0: all ages, with or without
guidance; the unrated entries have 0 too and are never a translation's target). Ratings
are translated between countries by age, never to a lower one; the rank only chooses
among ratings of the same age.

The rating names are those the iTunes store writes (they go into files); the aliases are
the spellings of the rating bodies and of the movie database that mean the same rating.
"""
import plistlib
import sys

# (name, rank, age[, aliases])
TABLE = {
    "US": [("mpaa", [("NR", 0, 0), ("G", 100, 0), ("PG", 200, 0), ("PG-13", 300, 13), ("R", 400, 17),
                     ("NC-17", 500, 18)]),
           ("us-tv", [("TV-Y", 100, 0), ("TV-Y7", 200, 7), ("TV-G", 300, 0), ("TV-PG", 400, 0),
                      ("TV-14", 500, 14), ("TV-MA", 600, 17)])],
    "GB": [("uk-movie", [("NR", 0, 0), ("U", 100, 0), ("Uc", 150, 0), ("PG", 200, 0), ("12", 300, 12),
                         ("12A", 325, 12), ("15", 350, 15), ("18", 400, 18), ("R18", 600, 18)]),
           # Television has no age scale: "Caution" warns of material for grown-ups.
           ("uk-tv", [("Caution", 500, 16)])],
    "DE": [("de-movie", [("ab 0 Jahren", 75, 0, ["FSK 0", "0"]), ("ab 6 Jahren", 100, 6, ["FSK 6", "6"]),
                         ("ab 12 Jahren", 200, 12, ["FSK 12", "12"]), ("ab 16 Jahren", 500, 16, ["FSK 16", "16"]),
                         ("ab 18 Jahren", 600, 18, ["FSK 18", "18"])]),
           ("de-tv", [("ab 0 Jahren", 75, 0), ("ab 6 Jahren", 100, 6), ("ab 12 Jahren", 200, 12),
                      ("ab 16 Jahren", 500, 16), ("ab 18 Jahren", 600, 18)])],
    "FR": [("fr-movie", [("Tous publics", 100, 0, ["U", "TP"]), ("-10", 200, 10, ["10"]), ("-12", 300, 12, ["12"]),
                         ("-16", 375, 16, ["16"]), ("-18", 400, 18, ["18"])]),
           ("fr-tv", [("-10", 100, 10), ("-12", 200, 12), ("-16", 500, 16), ("-18", 600, 18)])],
    "CA": [("ca-movie", [("G", 100, 0), ("PG", 200, 0), ("14", 325, 14, ["14A"]), ("18", 400, 18, ["18A"]),
                         ("R", 500, 18), ("A", 600, 18)]),
           ("ca-tv", [("C", 100, 0), ("C8", 200, 8), ("G", 300, 0), ("PG", 400, 0), ("14+", 500, 14),
                      ("18+", 600, 18)])],
    "AU": [("au-movie", [("G", 100, 0), ("PG", 200, 0), ("M", 350, 15), ("MA15+", 375, 15, ["MA 15+"]),
                         ("R18+", 400, 18, ["R 18+"]), ("X18+", 500, 18, ["X 18+"]), ("RC", 600, 18)]),
           ("au-tv", [("P", 100, 0), ("C", 200, 0), ("G", 300, 0), ("PG", 400, 0), ("M", 500, 15),
                      ("MA15+", 550, 15, ["MA 15+"]), ("AV15+", 575, 15, ["AV 15+"]), ("R18+", 600, 18, ["R 18+"])])],
    "IE": [("ie-movie", [("G", 100, 0), ("PG", 200, 0), ("12", 300, 12, ["12A"]), ("15", 350, 15, ["15A"]),
                         ("16", 375, 16), ("18", 400, 18)]),
           ("ie-tv", [("GA", 100, 0), ("Ch", 200, 0), ("YA", 400, 12), ("PS", 500, 15), ("MA", 600, 18)])],
    "NZ": [("nz-movie", [("G", 100, 0), ("PG", 200, 0), ("M", 300, 16), ("RP13", 320, 13), ("R13", 325, 13),
                         ("R15", 350, 15), ("RP16", 370, 16), ("R16", 375, 16), ("RP18", 390, 18), ("R18", 400, 18),
                         ("R", 500, 18)]),
           ("nz-tv", [("G", 200, 0), ("PGR", 400, 0), ("AO", 600, 18)])],
    "JP": [("jp-movie", [("G", 100, 0), ("PG-12", 200, 12, ["PG12"]), ("R15+", 300, 15, ["R15"]),
                         ("R18+", 400, 18, ["R18"])])],
}

plist = {}
for country, systems in TABLE.items():
    entries = []
    for system, ratings in systems:
        assert system == "mpaa" or system.startswith("uk") or system[:2].upper() == country
        ranks = [r[1] for r in ratings]
        assert ranks == sorted(ranks), system
        for rating in ratings:
            name, rank, age = rating[:3]
            aliases = rating[3] if len(rating) > 3 else []
            assert 0 <= age <= 21, name
            entry = {"type": system, "rating": name, "rank": str(rank), "age": str(age)}
            if aliases:
                entry["aliases"] = aliases
            entries.append(entry)
    plist[country] = entries
out = sys.argv[1] if len(sys.argv) > 1 else "Certifications.plist"
with open(out, "wb") as f:
    plistlib.dump(plist, f, sort_keys=True)
