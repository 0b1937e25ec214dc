// The program of the muxer's link fence (muxer/CMakeLists.txt): each library
// is linked whole into it with only the libraries beneath it, so that a call
// from one library into another above it leaves an undefined reference. It
// does nothing.
int main() { return 0; }
