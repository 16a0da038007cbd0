// drova::http requests: what one HTTP attempt sends.
//
// A Request is a plain value: method, absolute URL (sent exactly as given),
// appended headers and at most one body (a shared immutable byte buffer, never
// copied by the transport, or a multipart form). Build one per attempt; the
// shared body may back any number of them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/headers.h"

namespace drova::http {

// An immutable byte buffer shared by every attempt of one call.
using SharedBytes = std::shared_ptr<const std::string>;

inline SharedBytes make_shared_bytes(std::string bytes) {
  return std::make_shared<const std::string>(std::move(bytes));
}

enum class Method { Get, Post, Delete };
std::string_view method_name(Method method);  // "GET", "POST", "DELETE"

// A multipart/form-data body (RFC 7578). The transport writes the parts in
// order and sets Content-Type with its own boundary.
class MultipartForm {
 public:
  struct Part {
    std::string name;
    std::string data;                         // raw bytes
    std::optional<std::string> filename;      // makes the part a file part
    std::optional<std::string> content_type;  // e.g. "application/octet-stream"
  };

  MultipartForm& text(std::string name, std::string value) {
    parts_.push_back(Part{std::move(name), std::move(value), std::nullopt, std::nullopt});
    return *this;
  }
  MultipartForm& file(std::string name, std::string data, std::string filename,
                      std::optional<std::string> content_type = std::nullopt) {
    parts_.push_back(Part{std::move(name), std::move(data), std::move(filename), std::move(content_type)});
    return *this;
  }
  MultipartForm& part(Part p) {
    parts_.push_back(std::move(p));
    return *this;
  }

  const std::vector<Part>& parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  HeaderList headers;  // appended in order; a name may repeat
  SharedBytes body;    // POST body, or null
  std::shared_ptr<const MultipartForm> form;  // multipart POST body, or null
};

}  // namespace drova::http
