// The upcoming strip's settings: how far ahead to look, how many events to
// show, and whether events without a call link count.
import type { RefObject } from 'react';
import { X } from 'lucide-react';
import { IconButton } from '../../../components/shared/Buttons';
import { SegmentedControl, Switch } from '../../../components/shared/Controls';
import { Popover } from '../../../components/shared/Popover';
import { useNavigationStore } from '../../../stores/navigationStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { LIMIT_CHOICES, limitChoice, limitOfChoice, readUpcomingSettings, WINDOW_OPTIONS } from './upcomingSettings';

const LIMIT_OPTIONS = LIMIT_CHOICES.map((c) => ({ value: c, label: c }));

export function UpcomingSettingsPopover({ anchor, open, onClose }: { anchor: RefObject<HTMLElement | null>; open: boolean; onClose: () => void }) {
  const settings = useSettingsStore((s) => s.settings);
  const update = useSettingsStore((s) => s.update);
  const current = readUpcomingSettings(settings);
  const openCalendarSettings = () => {
    onClose();
    useNavigationStore.getState().navigateSettings('Calendar');
  };
  return (
    <Popover anchor={anchor} open={open} onClose={onClose} align="end" className="w-[20rem] p-3">
      <div data-testid="upcoming-settings-popover" role="group" aria-label="Upcoming settings" className="flex flex-col gap-3 text-sm">
        <div className="flex items-center justify-between">
          <h2 className="text-xs font-semibold uppercase tracking-wide text-ink-3">Upcoming settings</h2>
          <IconButton icon={<X size={13} />} label="Close" size="xs" tooltip={null} onClick={onClose} />
        </div>
        <div className="flex flex-col gap-1.5">
          <span className="text-ink-2">Show events for the next</span>
          <SegmentedControl
            fullWidth
            value={current.window}
            options={WINDOW_OPTIONS}
            onChange={(upcomingWindow) => update({ calendar: { upcomingWindow } })}
          />
        </div>
        <div className="flex flex-col gap-1.5">
          <span className="text-ink-2">Show at most … events</span>
          <SegmentedControl
            fullWidth
            value={limitChoice(current.displayLimit)}
            options={LIMIT_OPTIONS}
            onChange={(choice) => update({ calendar: { upcomingDisplayLimit: limitOfChoice(choice) } })}
          />
        </div>
        <div className="flex items-center justify-between gap-3">
          <span id="upcoming-ignore-unlinked" className="text-ink-2">
            Ignore events without a call link
          </span>
          <Switch
            aria-labelledby="upcoming-ignore-unlinked"
            checked={current.hideWithoutConferencingLink}
            onChange={(hideWithoutConferencingLink) => update({ calendar: { visibility: { hideWithoutConferencingLink } } })}
          />
        </div>
        <button type="button" className="self-start text-xs text-accent-ink hover:underline" onClick={openCalendarSettings}>
          More in Calendar settings
        </button>
      </div>
    </Popover>
  );
}
