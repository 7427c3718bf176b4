// Plain descriptor writes that ride out interrupted and short writes. Both calls
// allocate nothing and use only open(2)/write(2), so a signal handler may use them.
//
//   if (const int fd = vorma::open_for_append(path.c_str()); fd >= 0) {
//     vorma::write_all(fd, record);
//     ::close(fd);
//   }
#pragma once

#include <string_view>

namespace vorma {

// Writes all of `text`, retrying on EINTR and after short writes; false on any
// other error (errno says which), with part of `text` possibly written.
bool write_all(int fd, std::string_view text);

// Opens `path` for appending (created 0644 if missing, close-on-exec); -1 on an error.
int open_for_append(const char* path);

} // namespace vorma
