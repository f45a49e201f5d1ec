// A protocol handler the test drives by hand: "x-feed:" documents whose bytes
// arrive exactly in the pieces the test hands over (appended to bytes, then
// SourceAdd), of the content type the test chooses. One document at a time:
// the test points Current() at its feed before the fetch starts.
#pragma once

#include <string>

#include "foundation/mime.h"
#include "pipeline/request.h"
#include "pipeline/source.h"

struct FeedSource {
  Source *source = nullptr;
  std::string bytes;
  std::string type = "text/plain";
  MIMEHeader *mime = nullptr;

  static FeedSource *&Current() {
    static FeedSource *feed = nullptr;
    return feed;
  }
  static void *Init(Source *source, Request *request, void *) {
    FeedSource *f = Current();
    f->source = source;
    f->mime = MIMECreate();
    MIMEAddField(f->mime, "content-type", f->type.c_str());
    MIMEAddField(f->mime, "x-url", RequestGetURL(request));
    return f;
  }
  static void Stop(void *) {}
  static void Destroy(void *inst) {
    auto *f = static_cast<FeedSource *>(inst);
    MIMEDestroy(f->mime);
    f->mime = nullptr;
    f->source = nullptr;
  }
  static void GetData(void *inst, const char **bytes, size_t *length, MIMEHeader **mime) {
    auto *f = static_cast<FeedSource *>(inst);
    *bytes = f->bytes.data();
    *length = f->bytes.size();
    *mime = f->mime;
  }
  static constexpr SourceHooks kHooks = {
      .name = "x-feed",
      .closure = nullptr,
      .init = Init,
      .stop = Stop,
      .destroy = Destroy,
      .class_destroy = nullptr,
      .getdata = GetData,
      .fix_url = nullptr,
  };
};
