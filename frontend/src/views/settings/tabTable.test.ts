// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { dividersAfter, shownTab, tabHeading, visibleTabs, type SettingsTab } from './tabTable';

const ALWAYS: SettingsTab[] = [
  'General',
  'Recording behaviour',
  'Meeting apps',
  'Notifications',
  'Transcription',
  'Speakers',
  'LLMs',
  'Summaries',
  'Dictation',
  'Calendar',
  'Exports',
  'MCP',
  'Experimental',
  'About',
  'Help',
];

describe('visible tabs and dividers', () => {
  it.each([
    ['assistant off, no sync', { experimental: { assistant: false } }, false, [], 'MCP'],
    ['no experimental object', {}, false, [], 'MCP'],
    ['assistant on, no sync', { experimental: { assistant: true } }, false, ['Assistant'], 'Assistant'],
    ['assistant off, sync', { experimental: { assistant: false } }, true, ['Sync'], 'Sync'],
    ['assistant on, sync', { experimental: { assistant: true } }, true, ['Assistant', 'Sync'], 'Sync'],
    // Only true counts: a truthy value from an old document does not.
    ['assistant "yes"', { experimental: { assistant: 'yes' } }, false, [], 'MCP'],
  ])('%s', (_name, settings, syncAvailable, extra, closing) => {
    const visible = visibleTabs({ settings, syncAvailable });
    const expected = [...ALWAYS];
    expected.splice(expected.indexOf('MCP') + 1, 0, ...(extra as SettingsTab[]));
    expect(visible).toEqual(expected);
    expect([...dividersAfter(visible)]).toEqual(['Dictation', closing]);
  });

  it.each([
    ['the asked tab when visible', 'LLMs', 'LLMs'],
    ['General when nothing is asked', undefined, 'General'],
    ['General for a hidden tab', 'Assistant', 'General'],
    ['General for a name that is no tab', 'Feedback', 'General'],
    ['General for another letter case', 'llms', 'General'],
  ])('shows %s', (_name, asked, shown) => {
    expect(shownTab(asked, visibleTabs({ settings: {}, syncAvailable: false }))).toBe(shown);
  });

  it.each([
    ['General', 'General settings'],
    ['Meeting apps', null],
    ['Recording behaviour', 'Recording behaviour'],
    ['Sync', 'Sync'],
  ] as const)('heads %s with %s', (tab, heading) => {
    expect(tabHeading(tab)).toBe(heading);
  });
});
