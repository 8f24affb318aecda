// The program's entry; see app/CliEntry for both of its faces.
#include "app/CliEntry.h"

int main(int argc, char** argv) {
    return TivrelMain(argc, argv);
}
