// Folder paths shortened from the middle so the folder's own name stays.
//
//   shortenPath('/home/anna/work/clients/acme', 24)  // "/home/anna/…/acme"

/** The path whole when within `limit`, else "…" and its last folder behind as many leading folders as fit. */
export function shortenPath(path: string, limit: number): string {
  if (path.length <= limit) return path;
  const sep = path.includes('\\') && !path.includes('/') ? '\\' : '/';
  const trimmed = path.endsWith(sep) ? path.slice(0, -sep.length) : path;
  const parts = trimmed.split(sep);
  const last = parts.pop() ?? '';
  const tail = `…${sep}${last}`;
  for (let kept = parts.length - 1; kept >= 1; kept--) {
    const candidate = `${parts.slice(0, kept).join(sep)}${sep}${tail}`;
    if (candidate.length <= limit) return candidate;
  }
  return tail;
}
