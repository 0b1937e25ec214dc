#!/usr/bin/env python3
"""Writes Certifications.plist: the iTunes content-rating systems per country.

Each country lists its ratings from the most permissive to the most restrictive, film
systems first, then television; an unrated entry (rank 0) leads each system. The rank
orders ratings across countries: 100 all ages, 200 parental guidance, 300 about 12,
350 about 15, 375 about 16, 400 adults (18), 500 and 600 the television systems' upper
steps (TV-14 and TV-MA), as the iTunes store ranks them.
"""
import plistlib
import sys

TABLE = {
    "US": [("mpaa", [("NR", 0), ("G", 100), ("PG", 200), ("PG-13", 300), ("R", 400), ("NC-17", 500)]),
           ("us-tv", [("TV-Y", 100), ("TV-Y7", 200), ("TV-G", 300), ("TV-PG", 400), ("TV-14", 500),
                      ("TV-MA", 600)])],
    "GB": [("uk-movie", [("NR", 0), ("U", 100), ("Uc", 150), ("PG", 200), ("12", 300), ("12A", 325),
                         ("15", 350), ("18", 400), ("R18", 600)]),
           ("uk-tv", [("Caution", 500)])],
    "DE": [("de-movie", [("ab 0 Jahren", 75), ("ab 6 Jahren", 100), ("ab 12 Jahren", 200),
                         ("ab 16 Jahren", 500), ("ab 18 Jahren", 600)]),
           ("de-tv", [("ab 0 Jahren", 75), ("ab 6 Jahren", 100), ("ab 12 Jahren", 200),
                      ("ab 16 Jahren", 500), ("ab 18 Jahren", 600)])],
    "FR": [("fr-movie", [("Tous publics", 100), ("-10", 200), ("-12", 300), ("-16", 375), ("-18", 400)]),
           ("fr-tv", [("-10", 100), ("-12", 200), ("-16", 500), ("-18", 600)])],
    "CA": [("ca-movie", [("G", 100), ("PG", 200), ("14", 325), ("18", 400), ("R", 500)]),
           ("ca-tv", [("C", 100), ("C8", 200), ("G", 300), ("PG", 400), ("14+", 500), ("18+", 600)])],
    "AU": [("au-movie", [("G", 100), ("PG", 200), ("M", 350), ("MA15+", 375), ("R18+", 400)]),
           ("au-tv", [("P", 100), ("C", 200), ("G", 300), ("PG", 400), ("M", 500), ("MA15+", 550),
                      ("AV15+", 575), ("R18+", 600)])],
    "IE": [("ie-movie", [("G", 100), ("PG", 200), ("12", 300), ("15", 350), ("16", 375), ("18", 400)]),
           ("ie-tv", [("GA", 100), ("Ch", 200), ("YA", 400), ("PS", 500), ("MA", 600)])],
    "NZ": [("nz-movie", [("G", 100), ("PG", 200), ("M", 300), ("R13", 325), ("R15", 350), ("R16", 375),
                         ("R18", 400), ("R", 500)]),
           ("nz-tv", [("G", 200), ("PGR", 400), ("AO", 600)])],
    "JP": [("jp-movie", [("G", 100), ("PG-12", 200), ("R15+", 300), ("R18+", 400)])],
}

plist = {}
for country, systems in TABLE.items():
    entries = []
    for system, ratings in systems:
        assert system == "mpaa" or system.startswith("uk") or system[:2].upper() == country
        ranks = [rank for _, rank in ratings]
        assert ranks == sorted(ranks), system
        entries += [{"type": system, "rating": name, "rank": str(rank)} for name, rank in ratings]
    plist[country] = entries
out = sys.argv[1] if len(sys.argv) > 1 else "Certifications.plist"
with open(out, "wb") as f:
    plistlib.dump(plist, f, sort_keys=True)
