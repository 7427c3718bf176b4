// The gear button of a meeting that opens its settings popover: automatic
// recording, summary model and prompt, and the assistant's folder.
//
//   <MeetingSettingsTrigger meeting={inputsOf(row)} size="sm" />
import { useCallback, useRef, useState } from 'react';
import { Settings2 } from 'lucide-react';
import { IconButton } from '../shared/Buttons';
import { MeetingControlsPopover } from './MeetingControlsPopover';
import type { MeetingSettingsInputs } from './types';

export function MeetingSettingsTrigger({ meeting, size = 'md' }: { meeting: MeetingSettingsInputs; size?: 'sm' | 'md' }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLSpanElement | null>(null);
  const close = useCallback(() => setOpen(false), []);
  return (
    <>
      <span ref={anchor} className="inline-flex">
        <IconButton
          icon={<Settings2 size={size === 'sm' ? 13 : 15} />}
          label="Meeting settings"
          size={size}
          active={open}
          aria-expanded={open}
          aria-haspopup="dialog"
          onClick={() => setOpen((o) => !o)}
        />
      </span>
      <MeetingControlsPopover meeting={meeting} anchor={anchor} open={open} onClose={close} />
    </>
  );
}
