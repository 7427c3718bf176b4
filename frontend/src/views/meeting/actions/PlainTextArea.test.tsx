import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { PlainTextArea } from './PlainTextArea';

afterEach(cleanup);

describe('PlainTextArea', () => {
  it('takes a paste as plain text at the caret, replacing the selection', () => {
    const seen = vi.fn();
    function Host() {
      const [value, setValue] = useState('Call  today');
      return (
        <PlainTextArea
          aria-label="field"
          value={value}
          onChange={(e) => {
            seen(e.target.value);
            setValue(e.target.value);
          }}
        />
      );
    }
    render(<Host />);
    const area = screen.getByLabelText('field') as HTMLTextAreaElement;
    area.setSelectionRange(5, 5);
    const clipboardData = { getData: (type: string) => (type === 'text/plain' ? 'Ana' : '<b>Ana</b>') };
    fireEvent.paste(area, { clipboardData });
    expect(area.value).toBe('Call Ana today');
    expect(seen).toHaveBeenLastCalledWith('Call Ana today');
  });

  it.each([
    ['grows to its text', 40, '40px'],
    ['keeps its row while hidden (nothing to measure)', 0, 'auto'],
  ])('%s', (_name, scrollHeight, height) => {
    vi.spyOn(HTMLTextAreaElement.prototype, 'scrollHeight', 'get').mockReturnValue(scrollHeight);
    render(<PlainTextArea aria-label="field" value={'one\ntwo'} onChange={() => {}} />);
    expect((screen.getByLabelText('field') as HTMLTextAreaElement).style.height).toBe(height);
    vi.restoreAllMocks();
  });
});
