// "Don't import these attendees": name or address patterns of invitees that
// are never imported, with a live check of the people and attendee rows
// already stored that match them, and a clean-up of those.
import { useEffect, useRef, useState } from 'react';
import { SettingsSection, SettingsStackedRow, TermChipsInput } from '../../../components/settings';
import { Button } from '../../../components/shared';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { readScan, scanNotice, type ExclusionScan } from './calendarRules';
import { calendarOf } from './VisibilitySection';

const patternsOf = (settings: Settings): string[] => {
  const list = (calendarOf(settings) as { excludedAttendeePatterns?: unknown }).excludedAttendeePatterns;
  return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
};

const HINT = (
  <>
    Skip calendar invitees whose name or email matches one of these patterns. Useful for meeting rooms and resource accounts. Use{' '}
    <code className="font-mono">*</code> for any characters, <code className="font-mono">?</code> for one character. Patterns are
    case-insensitive.
  </>
);

export function ExcludedAttendeesSection({ settings, update }: { settings: Settings; update(partial: Settings): void }) {
  const { bridge } = usePage();
  const calendar = bridge!.calendar;
  const patterns = patternsOf(settings);
  const key = JSON.stringify(patterns);
  const [scan, setScan] = useState<ExclusionScan | null>(null);
  const [scanFailed, setScanFailed] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [deleteFailed, setDeleteFailed] = useState(false);
  // Each scan's number: an answer that a later scan has overtaken is dropped.
  const scanNumber = useRef(0);
  // The patterns as they are now, for the check that follows a clean-up edited meanwhile.
  const current = useRef(patterns);
  current.current = patterns;

  const rescan = (list: string[]) => {
    const mine = ++scanNumber.current;
    setScanFailed(false);
    if (list.length === 0) {
      setScan(null);
      return Promise.resolve();
    }
    return calendar.scanExcluded(list).then(
      (value) => {
        if (mine === scanNumber.current) setScan(readScan(value));
      },
      (error: unknown) => {
        console.error('[CalendarTab] scanning excluded attendees failed:', error);
        if (mine !== scanNumber.current) return;
        setScan(null);
        setScanFailed(true);
      },
    );
  };

  useEffect(() => {
    void rescan(patterns);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the patterns' contents
  }, [key]);
  // An answer after the tab has gone is dropped too.
  useEffect(
    () => () => {
      scanNumber.current++;
    },
    [],
  );

  const write = (excludedAttendeePatterns: string[]) => update({ calendar: { excludedAttendeePatterns } });
  const clean = () => {
    setDeleting(true);
    setDeleteFailed(false);
    calendar
      .deleteExcluded(patterns)
      .then(
        () => rescan(current.current),
        (error: unknown) => {
          console.error('[CalendarTab] deleting excluded attendees failed:', error);
          setDeleteFailed(true);
        },
      )
      .finally(() => setDeleting(false));
  };

  const notice = scan ? scanNotice(scan) : null;
  return (
    <SettingsSection title="Don't import these attendees" hint={HINT} testId="calendar-excluded">
      <SettingsStackedRow>
        <TermChipsInput
          terms={patterns}
          onAdd={(p) => write([...patterns, p])}
          onRemove={(p) => write(patterns.filter((x) => x !== p))}
          removeLabel={(p) => `Remove pattern ${p}`}
          emptyPlaceholder="e.g. Meeting room 1"
          aria-label="Attendee patterns"
        />
        {scanFailed && <div className="mt-2 text-xs text-warn-ink">Couldn't check for matching people.</div>}
        {notice && (
          <div data-testid="excluded-notice" className="mt-3 flex flex-wrap items-center justify-between gap-3 rounded-md bg-sunken px-3 py-2">
            <div className="text-xs text-ink-2">
              {notice.map((line) => (
                <p key={line}>{line}</p>
              ))}
            </div>
            <Button size="sm" kind="danger" disabled={deleting} onClick={clean}>
              {deleting ? 'Deleting…' : 'Delete and clean up'}
            </Button>
          </div>
        )}
        {deleteFailed && <div className="mt-2 text-xs text-rec-ink">Couldn't delete the matching entries. Please try again.</div>}
      </SettingsStackedRow>
    </SettingsSection>
  );
}
