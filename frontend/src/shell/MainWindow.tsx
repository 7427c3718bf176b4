// The application shell of the main window. A stand-in until the chrome is
// built: the entry facts, shown as the first view.
import { useEffect } from 'react';
import { EntryFacts } from '../windows/EntryFacts';
import { usePage } from '../windows/PageContext';

export function MainWindow() {
  const { channel, boot, firstView } = usePage();
  useEffect(() => firstView.resolve(), [firstView]);
  if (!channel) return null;
  // The shell is the application, whatever mode the page booted in.
  return <EntryFacts channel={channel} boot={{ mode: 'app', payload: boot?.payload ?? null }} />;
}
