// The history's header controls: the "Copy latest" hint with its key chip,
// the search field, and "Clear all", which asks for a second click within 4 s.
//
//   <HistoryHeader search={s} onSearch={setS} copied={flash.on} syncOn={false} onClearAll={clear} hasDictations />

import { useEffect } from 'react';
import { Check } from 'lucide-react';
import { Button, KeyCap } from '../../components/shared/Buttons';
import { SearchField } from '../../components/shared/Controls';
import { useTwoClickConfirm } from '../../components/shared/useTwoClickConfirm';

export const CLEAR_CONFIRM_MS = 4000;

export interface HistoryHeaderProps {
  search: string;
  onSearch(search: string): void;
  /** A copy happened in the last 2 s. */
  copied: boolean;
  /** The platform's form of the copy keys. */
  copyKeys: string;
  syncOn: boolean;
  hasDictations: boolean;
  onClearAll(): void;
}

export function HistoryHeader({ search, onSearch, copied, copyKeys, syncOn, hasDictations, onClearAll }: HistoryHeaderProps) {
  const clear = useTwoClickConfirm(onClearAll, CLEAR_CONFIRM_MS);
  const searching = search.trim() !== '';
  const { cancel } = clear;
  // Typing a search disarms a pending clear.
  useEffect(() => {
    if (searching) cancel();
  }, [searching, cancel]);

  return (
    <>
      {hasDictations && (
        <span data-testid="copy-latest" className="flex items-center gap-1.5 text-xs text-ink-3">
          {copied ? (
            <>
              <Check size={13} aria-hidden /> Copied
            </>
          ) : (
            <>
              Copy latest <KeyCap>{copyKeys}</KeyCap>
            </>
          )}
        </span>
      )}
      <SearchField value={search} onChange={onSearch} placeholder="Search dictations" className="w-56" />
      {hasDictations && search === '' && (
        <Button size="sm" kind={clear.confirming ? 'dangerOutline' : 'default'} onClick={clear.trigger}>
          {clear.confirming ? 'Click to confirm' : syncOn ? 'Clear all on this computer' : 'Clear all'}
        </Button>
      )}
    </>
  );
}
