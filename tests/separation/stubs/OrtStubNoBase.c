/* A stand-in ONNX Runtime library without its entry point OrtGetApiBase. */
__attribute__((visibility("default"))) int swOrtStubPresent(void)
{
    return 1;
}
