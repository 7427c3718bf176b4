// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { tagColors } from './TagChip';

describe('tag chip colours', () => {
  it.each([
    [{ name: 'a', hue: 145 }, { background: 'oklch(0.94 0.04 145)', color: 'oklch(0.38 0.12 145)', dot: 'oklch(0.62 0.14 145)' }],
    [{ name: 'no hue' }, { background: 'oklch(0.94 0.04 0)', color: 'oklch(0.38 0.12 0)', dot: 'oklch(0.62 0.14 0)' }],
  ])('%o', (tag, colours) => expect(tagColors(tag)).toEqual(colours));
});
