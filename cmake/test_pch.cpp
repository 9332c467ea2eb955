// Carrier of the test executables' precompiled header (cmake/KavorTesting.cmake): it is built
// with their flags, and the header is GoogleTest's and GoogleMock's.
int main() {
    return 0;
}
