// The lazily loaded views of the page, in one list so that they can be
// started together once the main window is shown.
import { lazyChunk } from '../boot/lazyViews';

type Module = Record<string, unknown>;

export const chunks = {
  onboarding: lazyChunk<Module>(() => import('../views/onboarding/OnboardingView')),
  dictationWindow: lazyChunk<Module>(() => import('./DictationWindow'), false),
  agentWindow: lazyChunk<Module>(() => import('./AgentWindow'), false),
  earWindow: lazyChunk<Module>(() => import('./EarWindow'), false),
  summaryTab: lazyChunk<Module>(() => import('../views/meeting/summary/SummaryTab')),
  notesTab: lazyChunk<Module>(() => import('../views/meeting/notes/NotesTab')),
  settings: lazyChunk<Module>(() => import('../views/settings/SettingsView')),
  speakers: lazyChunk<Module>(() => import('../views/speakers/SpeakersWorkspace')),
  dictationHistory: lazyChunk<Module>(() => import('../views/dictations/DictationHistoryView')),
  insights: lazyChunk<Module>(() => import('../views/insights/InsightsView')),
  feedback: lazyChunk<Module>(() => import('../views/feedback/FeedbackView')),
};
