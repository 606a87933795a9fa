/* hold_setup_mutex.exe: takes the setup mutex every installer and uninstaller
 * run waits for, and holds it until a line or the end comes on its input.
 * Prints "held" once it holds it, "waited on" once another process has opened
 * it too (a run opens it right before it waits, so that run now waits behind
 * this one) and "released". Exits 1 when the mutex cannot be taken, or no
 * other process opens it, within 60 s. */
#include <stdio.h>
#include <windows.h>
#include <winternl.h>

#define SETUP_MUTEX L"Global\\luX5NetSource.setup"
#define BOUND_MS 60000
#define POLL_MS 20

/* The documented head of ObjectBasicInformation's result. */
typedef struct {
    ULONG Attributes;
    ACCESS_MASK GrantedAccess;
    ULONG HandleCount;
    ULONG PointerCount;
    ULONG Reserved[10];
} OBJECT_BASIC_INFO;

static ULONG handle_count(HANDLE object) {
    OBJECT_BASIC_INFO info = {0};
    ULONG length = 0;
    if (NtQueryObject(object, ObjectBasicInformation, &info, sizeof info, &length) < 0) {
        return 0;
    }
    return info.HandleCount;
}

static void say(const char* line) {
    printf("%s\n", line);
    fflush(stdout);
}

int main(void) {
    HANDLE mutex = CreateMutexW(NULL, FALSE, SETUP_MUTEX);
    if (mutex == NULL || WaitForSingleObject(mutex, BOUND_MS) != WAIT_OBJECT_0) {
        fprintf(stderr, "hold_setup_mutex: the mutex could not be taken\n");
        return 1;
    }
    say("held");
    ULONG own_handles = handle_count(mutex);
    DWORD waited = 0;
    while (handle_count(mutex) <= own_handles) {
        if (waited >= BOUND_MS) {
            fprintf(stderr, "hold_setup_mutex: no other process opened the mutex\n");
            return 1;
        }
        Sleep(POLL_MS);
        waited += POLL_MS;
    }
    say("waited on");
    char line[64];
    fgets(line, sizeof line, stdin);
    ReleaseMutex(mutex);
    say("released");
    CloseHandle(mutex);
    return 0;
}
