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
});
