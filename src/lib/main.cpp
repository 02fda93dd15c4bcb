// Entry of the program; everything happens in runApp.
#include "Startup.h"

int main()
{
    return runApp();
}
