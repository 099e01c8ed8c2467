// Writes the driver's file through the consumer's shared library.
int writeDriverFile(const char* path);

int main(int argc, char** argv) { return argc == 2 ? writeDriverFile(argv[1]) : 2; }
