// https through an HTTP proxy: the proxy is asked with CONNECT for a plain
// connection to the server, in which TLS then runs with the server itself,
// so the request and the document pass the proxy encrypted. A refusal ends
// the fetch with "Proxy refused a connection to HOST:PORT: " and the
// proxy's status line (printable bytes only); bytes after the proxy's
// answer are no part of a tunnel and refuse it too.
#pragma once

#include "protocols/http_client.h"

// Asks the proxy the attempt is connected to for the tunnel; the handshake
// follows.
void HTTPOpenTunnel(HTTPHolder *holder);
