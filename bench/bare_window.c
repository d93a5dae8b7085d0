/* The floor the Linux program is measured against (bench/linux_figures.py): a GTK window with a
 * WebKit view in it that loads one page, and nothing else. WebKit's settings stay at their
 * defaults unless --cpu asks for drawing on the CPU alone.
 *
 *     bare-window [--cpu] URL
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean cpu = argc > 2 && strcmp(argv[1], "--cpu") == 0;
  if (argc < 2 || (argc > 2 && !cpu)) {
    g_printerr("usage: bare-window [--cpu] URL\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget* view = webkit_web_view_new();
  if (cpu) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[argc - 1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
