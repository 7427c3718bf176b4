// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildTimeLinks } from './externalLinks';

describe('buildTimeLinks', () => {
  it('names each address by its link and leaves blank and foreign settings out', () => {
    expect(
      buildTimeLinks({
        VITE_LINK_HELP: ' https://example.com/help ',
        VITE_LINK_SOCIAL_LINKEDIN: 'https://example.com/in',
        VITE_LINK_DOCS: '   ',
        VITE_LINK_ROADMAP: 42,
        VITE_OTHER: 'https://example.com/other',
      }),
    ).toEqual({ help: 'https://example.com/help', socialLinkedIn: 'https://example.com/in' });
  });

  it('gives every link of this build an address', () => {
    const links = buildTimeLinks(import.meta.env);
    expect(Object.keys(links).sort()).toEqual(
      ['community', 'docs', 'help', 'helpCall', 'mobileApp', 'roadmap', 'social', 'socialBluesky', 'socialLinkedIn', 'socialX'],
    );
    for (const address of Object.values(links)) expect(address).toMatch(/^https:\/\//);
  });
});
