/* strlcpy for the service manager's build on a C library without one:
 * copies at most size - 1 bytes of src into dst, always terminates dst
 * when size is not 0, and returns the length of src. */
#include <stddef.h>
#include <string.h>

size_t apfw_services_strlcpy(char *dst, const char *src, size_t size);

size_t apfw_services_strlcpy(char *dst, const char *src, size_t size)
{
	size_t len = strlen(src);

	if (size) {
		size_t n = len < size - 1 ? len : size - 1;

		memcpy(dst, src, n);
		dst[n] = '\0';
	}
	return len;
}
