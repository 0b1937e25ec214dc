/* Making a finished file fit a streaming profile (ISMA 1.0, 3GPP), the SDP
 * line of an ISMA initial object descriptor, and the text encodings of byte
 * blocks. Usable from C and C++.
 *
 * These functions take file names or bytes, not handles. Failures are logged
 * at error level; a null name, or null bytes with a length, fail at once
 * without a line. Texts handed out are new, NUL-terminated, and released with
 * MP4Free. */
#ifndef MP4LIB_COMPLIANCE_H
#define MP4LIB_COMPLIANCE_H

#include "mp4lib/general.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the file for modification and makes it ISMA-compliant: an initial
 * object descriptor ('iods', audio profile level 0x0F), a new object
 * descriptor track and a new scene track with one sample each, and a session
 * SDP text (replacing any earlier one) made of "a=isma-compliance:1,1.0,1"
 * when addIsmaComplianceSdp, then "a=mpeg4-iod: " with the descriptor as a
 * quoted base64 data URL, each line CR LF ended. Its first audio track must
 * be MPEG-4 audio ('mp4a', 'enca') and its first video track MPEG-4 visual
 * ('mp4v', 'encv'): otherwise the refusal is logged and the file is left as
 * it was (the result is still true: true means nothing failed). A failure
 * (false) leaves the file as it was before the call. */
bool MP4MakeIsmaCompliant(const char* fileName, bool addIsmaComplianceSdp);

/* Opens the file for modification and gives it 3GPP brands: with a null
 * majorBrand "3gp5", minor version 1 and the one compatible brand "3gp5";
 * otherwise the brands given, which need at least one compatible brand
 * ("Invalid parameters"). deleteIodsAtom removes "moov.iods". A failure
 * (false) leaves the file as it was before the call. */
bool MP4Make3GPCompliant(const char* fileName, const char* majorBrand, uint32_t minorVersion,
                         const char* const* compatibleBrands, uint32_t compatibleBrandsCount, bool deleteIodsAtom);

/* The SDP attribute line of an ISMA initial object descriptor built from the
 * streams' parameters (a profile level of 0xFF leaves that stream out of the
 * scene): "a=mpeg4-iod: \"data:application/mpeg4-iod;base64,...\"" with no
 * line end. Null on failure. */
char* MP4MakeIsmaSdpIod(uint8_t videoProfile, uint32_t videoBitrate, const uint8_t* videoConfig,
                        uint32_t videoConfigLength, uint8_t audioProfile, uint32_t audioBitrate,
                        const uint8_t* audioConfig, uint32_t audioConfigLength);

/* Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks); null
 * for 0 bytes and for an input whose text would not fit in 32 bits. */
char* MP4BinaryToBase64(const uint8_t* pData, uint32_t dataSize);
/* Two lower-case hexadecimal digits per byte, no separators; an empty text
 * for 0 bytes (also with null bytes); null for an input whose text would not
 * fit in 32 bits. */
char* MP4BinaryToBase16(const uint8_t* pData, uint32_t dataSize);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_COMPLIANCE_H */
