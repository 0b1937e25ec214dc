/* Types of the sample functions. Usable from C and C++. */
#ifndef MP4LIB_SAMPLE_H
#define MP4LIB_SAMPLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The encryption callback of the encrypting sample copy: called with the
 * caller's parameter, the sample's size and bytes; it stores the size and the
 * address of the encrypted sample (with its header) and returns 0 on success.
 * The output must come from malloc: the library releases it with free after
 * the sample was written. The input bytes stay the library's. */
typedef uint32_t (*MP4EncryptFunc)(uint32_t param, uint32_t sampleSize, uint8_t* sampleBytes,
                                   uint32_t* encryptedSize, uint8_t** encryptedBytes);

#ifdef __cplusplus
}
#endif

#endif /* MP4LIB_SAMPLE_H */
