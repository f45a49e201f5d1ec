// The "https" protocol: the HTTP client (protocols/http.h) over TLS. This
// unit sets up whom its connections trust and registers the hooks.
//
// Certificates are checked against the system's store (/etc/ssl/certs, or
// what SSL_CERT_FILE and SSL_CERT_DIR name) and must name the URL's host; a
// certificate that fails stops the fetch with "Certificate for HOST not
// trusted: REASON". Connections speak TLS 1.2 at least and send the host
// name (SNI). There is no fallback to plain HTTP.
//
// Resources: "https.caFile" (a PEM file of further certificate authorities
// to trust, for a private or test authority; ~ expanded) and
// "https.verifyCertificates" (checking is on unless the value is the word
// false, which a user has to set by hand; then any certificate is accepted
// and no document is marked secure).
#pragma once

struct BrowserContext;

// Registers "https" after "http". When "https.caFile" cannot be opened it
// says so on standard error and registers nothing, so https URLs are refused
// rather than fetched with less checking. OpenSSL and the certificate store
// are set up for the first https connection (they cost more than the rest of
// start-up); when that fails every https fetch fails, with the reason.
void HTTPSRegister(BrowserContext *ctx);
