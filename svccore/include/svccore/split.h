/* Text splitting of svccore: cutting a line into a caller-owned table of
 * fixed-size text slots, and sorting such a table.
 *
 * A slot table is `count` slots of `size` bytes each, one after the other,
 * owned by the caller; each slot holds a zero-terminated text of at most
 * `size` - 1 characters.  Nothing here allocates memory for a result or
 * logs anything. */
#ifndef SVCCORE_SPLIT_H
#define SVCCORE_SPLIT_H

#ifndef SVC_EXPORT
#define SVC_EXPORT __attribute__((visibility("default")))
#endif
#ifndef SVC_BEGIN_DECLS
#ifdef __cplusplus
#define SVC_BEGIN_DECLS extern "C" {
#define SVC_END_DECLS }
#else
#define SVC_BEGIN_DECLS
#define SVC_END_DECLS
#endif
#endif

SVC_BEGIN_DECLS

/**
 * splitByToken() - cut a text into fields at every occurrence of one character
 * @text: the zero-terminated text; not changed
 * @count: number of slots in @table
 * @size: bytes per slot
 * @table: the caller's slot table of @count x @size bytes
 * @token: the separating character
 *
 * The whole table is zeroed first, so slots that receive no field hold empty
 * texts.  The text before each @token is one field and the rest after the
 * last @token is the final field ("a:b" gives "a" and "b"; "abc" gives one
 * field).  A text holding @count or more tokens is refused, also when
 * nothing follows the last one.
 *
 * Return: the number of fields stored (1 to @count); -1 when @count or @size
 * is 0 or less, a pointer is null, a field has @size characters or more (the
 * fields before it stay in the table), or there are too many tokens.
 */
SVC_EXPORT int splitByToken(const char *text, int count, int size, char *table, char token);

/**
 * splitLineByMultiSpace() - cut a line into words separated by runs of spaces
 * @text: the zero-terminated line; not changed
 * @count: number of slots in @table
 * @size: bytes per slot
 * @table: the caller's slot table of @count x @size bytes, zeroed first
 *
 * Spaces and newlines separate words (a tab does not).  A word is stored
 * only when a separator follows it, so a text that ends inside a word
 * without a newline loses that word.  Any '#' refuses the line, so comment
 * lines give -1.
 *
 * Return: the number of words stored (0 to @count); -1 for an empty or null
 * text, @count or @size 0 or less, a '#', a word of @size characters or more,
 * more than @count words, or anything but one final separator after the
 * @count-th word.
 */
SVC_EXPORT int splitLineByMultiSpace(const char *text, int count, int size, char *table);

/**
 * splitSort() - sort a slot table into descending byte-wise order
 * @count: number of slots
 * @size: bytes per slot
 * @table: the caller's slot table; its texts are exchanged in place
 *
 * Afterwards the greatest text (compared byte by byte as unsigned
 * characters, at most @size bytes) is in the first slot.  Does nothing when
 * @count or @size is 0 or less, @table is null, or no scratch memory of
 * @size + 1 bytes can be had.
 */
SVC_EXPORT void splitSort(int count, int size, char *table);

SVC_END_DECLS

#endif /* SVCCORE_SPLIT_H */
