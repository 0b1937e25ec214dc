/* The parameters of an ISMACryp-protected track. Usable from C and C++. */
#ifndef MP4LIB_ISMA_H
#define MP4LIB_ISMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Read during the call that adds the track; the record and its text stay the
 * caller's. Each field lands in the sample entry's 'sinf': "schm.scheme_type",
 * "schm.scheme_version", "schi.iSFM.key-indicator-length", "schi.iSFM.IV-length",
 * "schi.iSFM.selective-encryption" and "schi.iKMS.kms_URI". */
typedef struct mp4lib_ismacryp_session_params {
    uint32_t scheme_type; /* a four-character code */
    uint16_t scheme_version;
    uint8_t key_indicator_length;
    uint8_t iv_length;
    uint8_t selective_encryption; /* a boolean */
    const char* kms_uri;
} mp4lib_ismacryp_session_params;

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_ISMA_H */
