// Object content information (OCI) descriptors, tags 0x40 to 0x5F: content
// classification, keywords, rating, language, short and expanded text,
// creator names, creation dates and SMPTE camera parameters. Descriptors of
// the range without a class of their own keep their payload as raw bytes.
//
// Texts flagged by "isUTF8String" 0 are UTF-16 (two bytes a character, the
// count byte counting characters); with 1 they are 8-bit text.
#pragma once

#include "mp4descriptor.h"
#include "mp4property.h"

namespace mp4lib {
namespace impl {

// A new OCI descriptor for a tag from 0x40 to 0x5F (the range's unknown tags
// give an MP4UnknownOCIDescriptor of that tag); null for any other tag.
MP4Descriptor* CreateOCIDescriptor(MP4Atom& parentAtom, uint8_t tag);

// 0x40: "classificationEntity", "classificationTable" and the rest of the
// payload as "contentClassificationData".
class MP4ContentClassDescriptor : public MP4Descriptor {
public:
    explicit MP4ContentClassDescriptor(MP4Atom& parentAtom);
    void Read(MP4File& file) override;
};

// 0x41: "languageCode", "isUTF8String", "reserved", "keywordCount" and the
// table "keywords" of counted strings "string".
class MP4KeywordDescriptor : public MP4Descriptor {
public:
    explicit MP4KeywordDescriptor(MP4Atom& parentAtom);
    void Mutate() override;
};

// 0x42: "ratingEntity", "ratingCriteria" and the rest of the payload as
// "ratingInfo".
class MP4RatingDescriptor : public MP4Descriptor {
public:
    explicit MP4RatingDescriptor(MP4Atom& parentAtom);
    void Read(MP4File& file) override;
};

// 0x43: "languageCode" (3 bytes).
class MP4LanguageDescriptor : public MP4Descriptor {
public:
    explicit MP4LanguageDescriptor(MP4Atom& parentAtom);
};

// 0x44: "languageCode", "isUTF8String", "reserved", "eventName", "eventText".
class MP4ShortTextDescriptor : public MP4Descriptor {
public:
    explicit MP4ShortTextDescriptor(MP4Atom& parentAtom);
    void Mutate() override;
};

// 0x45: "languageCode", "isUTF8String", "reserved", "itemCount", the table
// "items" ("itemDescription", "itemText") and "nonItemText", whose count may
// run over several bytes of 255.
class MP4ExpandedTextDescriptor : public MP4Descriptor {
public:
    explicit MP4ExpandedTextDescriptor(MP4Atom& parentAtom);
    void Mutate() override;
};

// 0x46 and 0x48: "creatorCount" and the table "creators" ("languageCode",
// "isUTF8String", "reserved", "name"), each name in its own entry's encoding.
class MP4CreatorDescriptor : public MP4Descriptor {
public:
    MP4CreatorDescriptor(MP4Atom& parentAtom, uint8_t tag);
};

// 0x47 and 0x49: "contentCreationDate", 40 bits.
class MP4CreationDescriptor : public MP4Descriptor {
public:
    MP4CreationDescriptor(MP4Atom& parentAtom, uint8_t tag);
};

// 0x4A: "parameterCount" and the table "parameters" ("id" 8-bit, "value"
// 32-bit).
class MP4SmpteCameraDescriptor : public MP4Descriptor {
public:
    explicit MP4SmpteCameraDescriptor(MP4Atom& parentAtom);
};

// The other tags of the range: the whole payload as "data".
class MP4UnknownOCIDescriptor : public MP4Descriptor {
public:
    explicit MP4UnknownOCIDescriptor(MP4Atom& parentAtom);
    void Read(MP4File& file) override;
};

// The creator table: before each entry's name is read or written, the name
// column takes that entry's encoding from its "isUTF8String".
class MP4CreatorTableProperty : public MP4TableProperty {
public:
    MP4CreatorTableProperty(MP4Atom& parentAtom, const char* name, MP4IntegerProperty* pCountProperty);

    // Each entry's name in that entry's encoding.
    void Dump(uint8_t indent, bool dumpImplicits, uint32_t index = 0) override;

protected:
    void ReadEntry(MP4File& file, uint32_t index) override;
    void WriteEntry(MP4File& file, uint32_t index) override;
};

}  // namespace impl
}  // namespace mp4lib
