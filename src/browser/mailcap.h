// Mailcap files: which program shows a content type. Only the type and the
// command of each entry are used; the flags after them are not.
#pragma once

struct MemPool;

// The command of the first line matching content_type in the first file of
// files (":"-separated, "~" expanded) that has one, copied into pool; NULL
// when none matches. Lines: "#" comments and empty lines are skipped, as are
// lines longer than 5119 bytes; a usable line is a type (everything before
// the first ";", spaces included), one or more ";" and the command (up to the
// next ";" or the end of the line). Types match with ContentTypeMatch (the
// line's type as pattern: "*" matches any half).
char *MailcapFind(MemPool *pool, const char *files, const char *content_type);
