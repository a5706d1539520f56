// airprobed: start-up of the daemon, its command line and its
// configuration file.
#ifndef AIRPROBED_CONF_H
#define AIRPROBED_CONF_H

#include <stddef.h>

#define AP_PATH_MAX 512

// Largest configuration file read, in bytes. The file holds a few short
// lines; a longer one (or an endless one) is refused and the defaults stay.
#define AP_CONF_SIZE_MAX 65536

// Delay of the first scan cycle after start-up, whatever scan_interval says.
#define AP_FIRST_CYCLE_DELAY_MS 300000

/**
 * struct params - the daemon's parameters
 * @scan_interval: s from the end of one cycle to the start of the next
 * @keep_data_time: s an entry survives without being heard again
 * @monitor_interval: s between switch checks while nothing is scanned
 * @list_path: path of the published list file
 * @conf_file: path of the configuration file
 */
struct params {
  int scan_interval;
  int keep_data_time;
  int monitor_interval;
  char list_path[AP_PATH_MAX];
  char conf_file[AP_PATH_MAX];
};

extern struct params params;

struct scan_action_ctx;
// The timer record, made at start-up and freed at exit.
extern struct scan_action_ctx *scan_action_param;

/**
 * read_conf_file() - read the configuration file into @p
 * @path: the file
 * @p: the record to fill
 *
 * Only a regular file of at most AP_CONF_SIZE_MAX bytes is read; it is
 * opened without blocking, so a FIFO or a device cannot hold start-up. The
 * whole file is read before any line is applied.
 *
 * Return: 1 when the file was read to its end, 0 when it could not be
 * opened or read, is no regular file or is too large (@p is then
 * untouched).
 */
int read_conf_file(const char *path, struct params *p);

/**
 * conf_parse_line() - apply one configuration line to @p
 * @line: the line, changed in place
 * @p: the record to fill
 */
void conf_parse_line(char *line, struct params *p);

/**
 * read_conf_text() - apply every line of a configuration text to @p
 * @text: the bytes
 * @len: their number
 * @p: the record to fill
 *
 * Lines are split as a 513-byte line buffer reads them: a line of more than
 * 512 characters comes in pieces of 512, each applied as a line.
 */
void read_conf_text(const char *text, size_t len, struct params *p);

/**
 * parse_args() - parse the command line
 * @argc: argument count
 * @argv: arguments
 * @conf_path: set to the configuration path (points into @argv)
 * @debug: set to the -d value
 *
 * Return: 0 on success, -1 on a usage error (the caller prints the usage
 * text).
 */
int parse_args(int argc, char **argv, const char **conf_path, unsigned long *debug);

/**
 * print_usage() - write the usage text to stderr
 */
void print_usage(void);

/**
 * airprobed_main() - the whole daemon: options, configuration, event loop
 * @argc: argument count
 * @argv: arguments
 *
 * Return: the exit status.
 */
int airprobed_main(int argc, char **argv);

#endif
