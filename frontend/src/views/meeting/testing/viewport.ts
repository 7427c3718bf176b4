// jsdom lays nothing out: a virtualised list sees a zero-size scroller and
// draws no rows. This gives every element the viewport's size instead.
import { vi } from 'vitest';

export function giveViewport({ width = 900, height = 600 } = {}) {
  vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(height);
  vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(width);
}
