import { describe, expect, it } from 'vitest';
import { mediaFileUrl } from './media';

describe('mediaFileUrl', () => {
  it.each([
    [
      'loopback page with its token',
      'http://127.0.0.1:43117/meetings/42?token=abc',
      '/home/ana/.local/share/vorma/media/3f2b.png',
      'http://127.0.0.1:43117/media-file/%2Fhome%2Fana%2F.local%2Fshare%2Fvorma%2Fmedia%2F3f2b.png',
    ],
    [
      'native window page',
      'vorma://localhost/index.html',
      '/data/media/a.png',
      'vorma://localhost/media-file/%2Fdata%2Fmedia%2Fa.png',
    ],
    [
      'characters that would end or split the path',
      'http://127.0.0.1:1/',
      '/m/a b#c?d%e&f.png',
      'http://127.0.0.1:1/media-file/%2Fm%2Fa%20b%23c%3Fd%25e%26f.png',
    ],
    ['non-ASCII names', 'http://127.0.0.1:1/', '/m/é.png', 'http://127.0.0.1:1/media-file/%2Fm%2F%C3%A9.png'],
  ])('%s', (_name, page, path, expected) => {
    expect(mediaFileUrl(path, { href: page })).toBe(expected);
  });

  it('defaults to the current page', () => {
    expect(mediaFileUrl('/x.png')).toBe(new URL('/media-file/%2Fx.png', window.location.href).href);
  });
});
