// The main window's application switch: the onboarding or the application
// shell, starting from the boot mode; completing the onboarding switches to
// the application.
import { useEffect, useState } from 'react';
import { MainWindow } from '../shell/MainWindow';
import type { BootMode } from '../boot/sequence';
import { LazyView } from './LazyView';
import { chunks } from './chunks';
import { usePage } from './PageContext';

export function MainApp() {
  const { boot, core } = usePage();
  const [mode, setMode] = useState<BootMode>(boot?.mode ?? 'app');

  useEffect(() => {
    if (!core) return;
    return core.listen('app:onboarding-completed', () => {
      console.log('[App] Onboarding completed — switching to app');
      setMode('app');
    });
  }, [core]);

  if (mode === 'onboarding') return <LazyView chunk={chunks.onboarding} pick="OnboardingView" props={{}} />;
  return <MainWindow />;
}
