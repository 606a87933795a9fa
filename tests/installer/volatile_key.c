/* volatile_key.exe 32|64 PATH: creates HKEY_CLASSES_ROOT\PATH in that registry
 * view as a volatile key. Nothing non-volatile can be created below it, so a
 * module's registration under it fails the way a full or locked registry
 * would make it fail. The key lasts as long as the prefix's wineserver. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "32") != 0 && strcmp(argv[1], "64") != 0)) {
        fprintf(stderr, "usage: volatile_key 32|64 PATH\n");
        return 2;
    }
    REGSAM view = strcmp(argv[1], "32") == 0 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    HKEY key = NULL;
    DWORD disposition = 0;
    LSTATUS status = RegCreateKeyExA(HKEY_CLASSES_ROOT, argv[2], 0, NULL, REG_OPTION_VOLATILE,
                                     KEY_WRITE | view, NULL, &key, &disposition);
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "volatile_key: RegCreateKeyEx failed: %ld\n", (long)status);
        return 1;
    }
    RegCloseKey(key);
    if (disposition != REG_CREATED_NEW_KEY) {
        fprintf(stderr, "volatile_key: the key was there already, not volatile\n");
        return 1;
    }
    return 0;
}
