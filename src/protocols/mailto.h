// Mail without a mail client. A "mailto" URL gives a generated HTML page with
// a mail form (From, To, Cc, Subject, Message and the buttons "Send mail" and
// "Cancel"); the form submits to the internal URL "x-mailtoaction:void", whose
// handler hands the composed message to the mail program on its standard
// input and answers with a one-line plain text document saying what happened.
// Both documents are made from the task queue, in one piece, and never cached.
//
// The form page: From holds "user.email" (or nothing); To, Cc, Subject and
// Message what the mailto URL gives (MailtoParseURL), Subject by default the
// URL of the page the link was on. Values are escaped as attribute values, so
// nothing in them can change the form. The page also carries a hidden
// "MailKey" field: a random key made for that page alone and known while the
// page lives.
//
// Only a submission of that form by the user sends mail: the request must be
// the user's own (Request::user_action), come from the form's page (its base
// is that page's mailto URL) and carry the page's key. Anything else (a link
// or another page's form aimed at "x-mailtoaction:", a reload of the result)
// sends nothing and answers "unexpected input_data", as does data without the
// five fields and a button.
//
// Sending: "mailto.mailer" (default "sendmail -t -i"; "-i" so that a line
// holding only "." does not end the message early) is run by /bin/sh with the
// message on its standard input: From, To, Cc and Subject lines for the fields
// given, "X-Mailer: Vorlane", an empty line, the message and a line feed. Form
// values never reach the command line. A header value holding a CR or LF is
// refused before anything starts, and so is one that the page was made with
// (from "user.email" or the URL) and the user left as it was, even when the
// form's field joined its lines. The mailer runs beside the event loop: the
// message is written as the pipe takes it and the result waits for the
// mailer's exit status. Results:
//   "mail sent"                        the mailer read it all and exited 0
//   "mail cancelled by the user"       the Cancel button
//   "popen() failed"                   no process could be started
//   "mail not sent: ..."               a refused header, an empty command, a
//                                      mailer that failed (its exit status or
//                                      signal) or stopped reading
// A send that has started goes on when its document is closed meanwhile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct BrowserContext;

// Registers the "mailto" and "x-mailtoaction" handlers (once, at start-up).
void MailtoRegister(BrowserContext *ctx);

// The reading and writing of a submission, exposed for tests and fuzzing.

inline constexpr size_t kMailtoFieldCount = 5;

// What a submission of the form holds: the values of From, To, Cc, Subject
// and Message (in this order) and whether each was there, the key, and which
// button was pressed.
struct MailtoSubmission {
  std::string values[kMailtoFieldCount];
  bool seen[kMailtoFieldCount] = {};
  std::string key;
  bool send = false, cancel = false;
};

// What a mailto URL asks for, as RFC 6068 reads it: the addresses before "?"
// and those of every "to" field (joined by ", "), the "cc" fields (joined
// likewise), "subject" and "body" (the first of each), all percent-decoded
// after the split ("+" stays a plus sign); field names are matched ignoring
// case and other fields (bcc among them) are dropped. A "#" ends the URL.
// Any bytes will do.
struct MailtoURL {
  std::string to, cc, subject, body;
  bool has_subject = false;
};
MailtoURL MailtoParseURL(std::string_view url);

// Form data split into pairs at "&" and "=", names and values decoded ("+" a
// blank, "%XY" a byte); the first pair of a name counts. Any bytes will do.
MailtoSubmission MailtoParseSubmission(std::string_view data);
// Why the submission may not be sent ("mail not sent: the To field holds a
// line break"), or "" when it may.
std::string MailtoRefusal(const MailtoSubmission &form);
// The message as the mailer reads it: a header line for each of From, To, Cc
// and Subject that is not empty, "X-Mailer: Vorlane", an empty line, the
// message with its CR LF line ends made line feeds, and a line feed.
std::string MailtoCompose(const MailtoSubmission &form);
