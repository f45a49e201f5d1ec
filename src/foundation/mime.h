// MIME headers: the ordered name/value fields describing a document. Finds the
// end of a header block in a growing buffer, parses the block, looks fields up
// and writes the header back out.
#pragma once

#include <cstddef>
#include <cstdio>

#include "foundation/list.h"

struct MemPool;

struct MIMEField {
  char *name;   // exactly as written before the colon
  // The text after the colon, leading blanks skipped; NULL when empty. For
  // fields with parameters (Content-Type, Content-Disposition) only the first
  // non-empty ";"-piece outside double quotes: "text/html" of
  // "text/html; charset=utf-8". Other fields keep their whole value.
  char *value;
};

struct MIMEHeader {
  PoolList<MIMEField *> fields;  // in order
  MemPool *pool;
  size_t scanned;  // bytes of the caller's buffer examined so far
  bool complete;   // end of the block found
};

MIMEHeader *MIMECreate();
// True, with *header_length (terminating empty line included), when the block
// ends within length bytes (an empty line, LF or CR LF, after a line ended by
// LF); false when more bytes are needed. buffer keeps its start and grows;
// call only when length has grown (fatal check otherwise).
bool MIMEFindData(MIMEHeader *mh, const char *buffer, size_t length, size_t *header_length);
// Appends the block's fields (after MIMEFindData found it; fatal check otherwise).
void MIMEParseBuffer(MIMEHeader *mh, const char *buffer, size_t header_length);
// True and *value for the first field named name (ignoring case); false
// (value untouched) otherwise.
bool MIMEGetField(MIMEHeader *mh, const char *name, const char **value);
// Appends a field with copies of name and value.
void MIMEAddField(MIMEHeader *mh, const char *name, const char *value);
// "name: value\n" per field, then "\n".
void MIMEWriteHeader(MIMEHeader *mh, FILE *file);
void MIMEDestroy(MIMEHeader *mh);
