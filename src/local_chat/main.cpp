#include "local_chat/app.h"

int main(int argc, char** argv) { return local_chat::Main(argc, argv); }
