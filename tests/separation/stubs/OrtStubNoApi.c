/* A stand-in ONNX Runtime that exports its entry point but serves no API table. */
#include <onnxruntime_c_api.h>

#include <stddef.h>

static const OrtApi* ORT_API_CALL stubGetApi(uint32_t version) NO_EXCEPTION
{
    (void) version;
    return NULL;
}

static const char* ORT_API_CALL stubGetVersionString(void) NO_EXCEPTION
{
    return "1.19.0";
}

static const OrtApiBase stubBase = { stubGetApi, stubGetVersionString };

__attribute__((visibility("default"))) const OrtApiBase* ORT_API_CALL OrtGetApiBase(void) NO_EXCEPTION
{
    return &stubBase;
}
