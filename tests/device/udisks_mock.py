'''A stand-in for UDisks2 on a private bus: one block device with a file system.

Parameters: "table" (a mount table file the mount is written to), "folder"
(where it is mounted), "device" (the device node it knows).
'''
import dbus

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2/Manager'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True

BLOCK = '/org/freedesktop/UDisks2/block_devices/sdc1'


def load(mock, parameters):
    device = parameters.get('device', '/dev/sdc1')
    table = parameters.get('table', '/dev/null')
    folder = parameters.get('folder', '/nonexistent')
    mock.AddMethod(MAIN_IFACE, 'ResolveDevice', 'a{sv}a{sv}', 'ao',
                   'ret = [dbus.ObjectPath("%s")] if args[0].get("path") == "%s" else []'
                   % (BLOCK, device))
    mount = ('import os\n'
             'os.makedirs("%s", exist_ok=True)\n'
             'open("%s", "a").write("300 1 8:33 / %s rw - vfat %s rw\\n")\n'
             'ret = "%s"' % (folder, table, folder, device, folder))
    mock.AddObject(BLOCK, 'org.freedesktop.UDisks2.Filesystem', {},
                   [('Mount', 'a{sv}', 's', mount)])
