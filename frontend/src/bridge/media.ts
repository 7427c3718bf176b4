// The address at which the program serves a file of the media folder
// (screenshots) to this page: the page's own origin, in either shell, at
// "/media-file/" followed by the absolute path as one encoded segment. Files
// outside the media folder are not served there.
//
//   <img src={mediaFileUrl(screenshot.path)} />

/** The address an image element loads `path` (absolute) from. */
export function mediaFileUrl(path: string, page: Pick<Location, 'href'> = window.location): string {
  return new URL(`/media-file/${encodeURIComponent(path)}`, page.href).href;
}
