/* A program that uses the installed library as its users' programs do: it enumerates, opens the
 * first device, reads its static values once and checks them against the simulator's fixed test
 * values (-1001, 2002, -3003, ...). Exit status 0 when they match. */
#include <KelDll.h>

#include <poll.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <unistd.h>

static int Fail(const char* what, KEL_STATUS status)
{
    fprintf(stderr, "keldll_consumer: %s: 0x%08X\n", what, (unsigned)status);
    return 1;
}

static int CheckValues(const int32_t* values, uint32_t bytes)
{
    if (bytes != 48u * 4u) {
        fprintf(stderr, "keldll_consumer: %u bytes of static values\n", (unsigned)bytes);
        return 1;
    }
    for (int32_t probe = 1; probe <= 48; ++probe) {
        /* Odd probes are negative and even ones positive: probe 1 gives -1001, probe 2 gives 2002
           and probe 48 gives 48048. A swapped, shifted or sign-stripped value therefore can't
           match. */
        const int32_t expected = probe % 2 != 0 ? -probe * 1001 : probe * 1001;
        if (values[probe - 1] != expected) {
            fprintf(stderr, "keldll_consumer: T%d is %d\n", probe, values[probe - 1]);
            return 1;
        }
    }
    return 0;
}

/* Runs the opened device until its first static values have come and checks them. */
static int ReadStaticValues(KEL_HANDLE handle, int event)
{
    static const uint8_t selector = 0;
    KEL_STATUS s = KEL_SetupStaticChannel(handle, 0x40, 1, &selector, 1024);
    if (s != KEL_STATUS_SUCCESS)
        return Fail("KEL_SetupStaticChannel", s);
    s = KEL_SetNotificationEvent(handle, 0x40, event);
    if (s != KEL_STATUS_SUCCESS)
        return Fail("KEL_SetNotificationEvent", s);
    s = KEL_Start(handle, 1, 500, 10, 75);
    if (s != KEL_STATUS_SUCCESS)
        return Fail("KEL_Start", s);
    /* The event is set up before KEL_Start, so the first values can't arrive unannounced. poll
       then waits on it for at most 10 s, and result stays 1 unless the values are read and match. */
    struct pollfd ready = {event, POLLIN, 0};
    int result = 1;
    if (poll(&ready, 1, 10000) != 1) {
        fprintf(stderr, "keldll_consumer: no static values within 10 s\n");
    } else {
        int32_t values[256] = {0};
        uint32_t bytes = 0;
        s = KEL_ReadStatic(handle, 0x40, sizeof values, values, &bytes);
        result = s != KEL_STATUS_SUCCESS ? Fail("KEL_ReadStatic", s) : CheckValues(values, bytes);
    }
    /* Runs after a timeout or a failed read too: the event is taken back from the library while
       its descriptor is still open, as main closes it later. */
    KEL_SetNotificationEvent(handle, 0x40, 0);
    KEL_Stop(handle);
    return result;
}

int main(void)
{
    uint32_t api = 0, dll = 0, count = 0;
    KEL_GetVersion(&api, &dll);
    KEL_STATUS s = KEL_EnumerateDevices(&count);
    /* No devices counts as a failure even when the status itself is a success, since device 0 is
       opened next. */
    if (s != KEL_STATUS_SUCCESS || count == 0)
        return Fail("KEL_EnumerateDevices", s);
    KEL_HANDLE handle = NULL;
    s = KEL_OpenDevice(0, &handle);
    if (s != KEL_STATUS_SUCCESS)
        return Fail("KEL_OpenDevice", s);
    const int event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    /* Without an event the device is not started, but it is still closed below. */
    const int result = event < 0 ? 1 : ReadStaticValues(handle, event);
    KEL_CloseDevice(handle);
    /* Closed only after the device, so that the descriptor number can't be reused while the device
       is open. */
    if (event >= 0)
        close(event);
    /* The upper 16 bits are the major number and the lower 16 the minor: 0x00010014 prints as
       1.20. */
    if (result == 0)
        printf("keldll_consumer: library %u.%u, 48 static values as the device sent them\n",
               (unsigned)(dll >> 16), (unsigned)(dll & 0xFFFFu));
    return result;
}
