// The stb_image decoder the program tests read captures with.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
