// The main window's first page: the library of recorded meetings by date,
// the upcoming meetings above them, the filters, and a welcome when empty.
import { useEffect } from 'react';
import { LibraryCount } from '../../windows/LibraryCount';
import { usePage } from '../../windows/PageContext';

export function HomeView() {
  const { bridge, firstView } = usePage();
  useEffect(() => firstView.resolve(), [firstView]);
  return <div data-testid="home-view">{bridge && <LibraryCount bridge={bridge} />}</div>;
}
